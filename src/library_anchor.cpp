// Gives every folder library at least one translation unit.
namespace korvant { [[maybe_unused]] static const int library_anchor = 0; }
