# SPDX-License-Identifier: MIT
# bash completion for glovescope.  The options and their values are read from the program's
# own usage line, so they follow what it was built with: a word is offered as it stands, FILE
# as any file name, FILE.png as PNG files, a form with /dev/parportN once for each port present,
# one with DEVICE once for each USB serial device present (a bridge board).

# The parallel ports present, one a line.
_glovescope_ports()
{
    compgen -G '/dev/parport[0-9]*'
}

# The USB serial devices present, one a line: their stable names when there are any.
_glovescope_serial()
{
    compgen -G '/dev/serial/by-id/*' || compgen -G '/dev/ttyUSB[0-9]*' ||
        compgen -G '/dev/ttyACM[0-9]*'
}

_glovescope()
{
    local cur prev words cword split
    _init_completion -s -n : || return

    # "[--option VALUE]" and "[--option]": the usage line ends at the first empty line of --help.
    local usage item
    usage=$("${words[0]}" --help 2> /dev/null | sed '/^$/q') || return
    local -A takes=()
    while read -r item; do
        if [[ $item == *' '* ]]; then takes[${item%% *}]=${item#* }; else takes[$item]=; fi
    done < <(grep -o '\[--[^]]*\]' <<< "$usage" | tr -d '[]')

    if [[ $prev == --* && -n ${takes[$prev]-} ]]; then
        local form port exts= any=
        local -a forms offers=()
        IFS='|' read -ra forms <<< "${takes[$prev]}"
        for form in "${forms[@]}"; do
            case $form in
                FILE) any=1 ;;
                FILE.*) exts+=${exts:+|}${form#FILE.} ;;
                */dev/parportN*)
                    while read -r port; do
                        [[ $port ]] && offers+=("${form/\/dev\/parportN/$port}")
                    done < <(_glovescope_ports)
                    ;;
                *DEVICE*)
                    while read -r port; do
                        [[ $port ]] && offers+=("${form/DEVICE/$port}")
                    done < <(_glovescope_serial)
                    ;;
                *[A-Z]*) ;;  # a number or other value of the user's own
                *) offers+=("$form") ;;
            esac
        done
        if [[ $any ]]; then
            _filedir
        elif [[ $exts ]]; then
            _filedir "@($exts)"
        fi
        local IFS=$'\n'
        COMPREPLY+=($(compgen -W "${offers[*]}" -- "$cur"))
        __ltrim_colon_completions "$cur"
        return
    fi
    [[ $split == true ]] && return  # --option=... of an option that takes no value
    COMPREPLY=($(compgen -W "${!takes[*]}" -- "$cur"))
} &&
    complete -F _glovescope glovescope
