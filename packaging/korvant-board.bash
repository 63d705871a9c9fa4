# bash completion for korvant-board: commands, their options, and the words
# --color takes. Plain bash: works with or without the bash-completion
# helpers.

_korvant_board() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="show dump set groups roll-call restore check"

    local i command=""
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --data-dir) ((i++)) ;;
            -*) ;;
            *) command=${COMP_WORDS[i]}; break ;;
        esac
    done

    case $prev in
        --data-dir)
            COMPREPLY=($(compgen -d -- "$cur"))
            return ;;
        --color)
            COMPREPLY=($(compgen -W "auto always never" -- "$cur"))
            return ;;
        --format)
            COMPREPLY=($(compgen -W "text csv html pdf" -- "$cur"))
            return ;;
        -o | --output)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        --retry | --where | --return | --message | --page-message)
            return ;; # free text or a number
    esac

    local words
    case $command in
        "") words="$commands --data-dir --help --version" ;;
        show) words="--all --color --format --output --retry --help" ;;
        dump) words="--json --retry --help" ;;
        set) words="--in --out --where --return --message --page-message --retry --create --force --verbose --help" ;;
        groups) words="--help" ;;
        check) words="--peer --wait --help" ;;
        roll-call) words="--csv --format --output --offline --retry --help" ;;
        restore) words="--yes --force --retry --help" ;;
        *) return ;;
    esac
    COMPREPLY=($(compgen -W "$words" -- "$cur"))
}
complete -F _korvant_board korvant-board
