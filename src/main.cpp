#include <cstdio>

int main() {
    std::puts("Korvant: the board window is not there yet; the storage layer is being built.");
    return 0;
}
