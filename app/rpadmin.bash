# Bash completion for rpadmin: commands, each command's options (read from its
# --help, so they follow the program), option values, and the names of the
# repository file given on the line (read with `rpadmin names`).

# The repository file of the line: the first word after the command that is
# neither an option, an option's value, nor the mode of `replace`.
_rpadmin_file() {
  local i word skip=0
  for ((i = 2; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if ((skip)); then
      skip=0
      continue
    fi
    case $word in
    --old | --new | --pair | --source | --sources-from | --uses | --report | --report-format | -o | --output | --script | --record | --color | --report-file | --diff-file | --from | --map | --map-from | --via)
      skip=1 ;;
    -*) ;;
    column | table)
      [[ ${COMP_WORDS[1]} == replace && $i == 2 ]] || { printf '%s\n' "$word"; return; } ;;
    *)
      printf '%s\n' "$word"
      return ;;
    esac
  done
}

# The text a word stands for, its shell quoting undone without evaluating
# it: 'single quoted', "double quoted" (\" \\ \$ \` escaped) or \escaped.
_rpadmin_dequote() {
  local word=$1 out='' c i=0
  case $word in
  \'*)
    word=${word#\'}
    word=${word%\'}
    printf '%s' "${word//\'\\\'\'/\'}"
    return ;;
  \"*)
    word=${word#\"}
    word=${word%\"}
    while ((i < ${#word})); do
      c=${word:i:1}
      if [[ $c == \\ && ${word:i+1:1} == [\"\\\$\`] ]]; then
        ((i++))
        c=${word:i:1}
      fi
      out+=$c
      ((i++))
    done ;;
  *)
    while ((i < ${#word})); do
      c=${word:i:1}
      if [[ $c == \\ ]]; then
        ((i++))
        c=${word:i:1}
      fi
      out+=$c
      ((i++))
    done ;;
  esac
  printf '%s' "$out"
}

# `name` quoted as the README teaches: plain where the shell leaves it as it
# is, else in single quotes ('"Sales Analysis"."Orders".ORDERS'); in double
# quotes when the word being completed starts with one.
_rpadmin_quote() {
  local name=$1
  if [[ $cur == \"* ]]; then
    name=${name//\\/\\\\}
    name=${name//\"/\\\"}
    name=${name//\$/\\\$}
    name=${name//\`/\\\`}
    printf '"%s"\n' "$name"
  elif [[ $cur != \'* && $name =~ ^[A-Za-z0-9_./:,=+@%-]+$ ]]; then
    printf '%s\n' "$name"
  else
    printf "'%s'\n" "${name//\'/\'\\\'\'}"
  fi
}

# Offers the names `rpadmin names FILE [ARGS]` prints that start with what
# the word being completed stands for, quoted for the shell. The names are
# data: they are only compared and quoted, never evaluated.
_rpadmin_names() {
  local file name prefix
  file=$(_rpadmin_file)
  [[ -n $file && -r ${file/#\~/$HOME} ]] || return
  compopt +o filenames 2>/dev/null # the names are quoted here, not as files
  prefix=$(_rpadmin_dequote "$cur")
  COMPREPLY=()
  while IFS= read -r name; do
    [[ $name == "$prefix"* ]] && COMPREPLY+=("$(_rpadmin_quote "$name")")
  done < <(command rpadmin names "${file/#\~/$HOME}" "$@" 2>/dev/null)
}

# What --old and --new take: tables in table mode, columns in column mode.
_rpadmin_kind() {
  if [[ $command == replace && ${COMP_WORDS[2]} == table ]]; then
    printf '%s\n' --tables
  elif [[ $command == replace && ${COMP_WORDS[2]} == column ]]; then
    printf '%s\n' --columns
  fi
}

_rpadmin() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands
  commands=$(command rpadmin --help 2>/dev/null | sed -n 's/^  \([a-z][a-z]*\)  .*/\1/p')
  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
    return
  fi
  local command=${COMP_WORDS[1]}
  if [[ $command == help ]]; then
    ((COMP_CWORD == 2)) && mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
    return
  fi
  case $prev in
  --report)
    if [[ $command == replace || $command == wizard || $command == diff || $command == apply ]]; then
      mapfile -t COMPREPLY < <(compgen -W "text json markdown html" -- "$cur")
    else
      mapfile -t COMPREPLY < <(compgen -W "text json" -- "$cur")
    fi
    return ;;
  --report-format)
    mapfile -t COMPREPLY < <(compgen -W "text json" -- "$cur")
    return ;;
  --color)
    mapfile -t COMPREPLY < <(compgen -W "auto always never" -- "$cur")
    return ;;
  --old | --new)
    _rpadmin_names $(_rpadmin_kind)
    return ;;
  --uses)
    _rpadmin_names
    return ;;
  --source)
    _rpadmin_names --sources
    return ;;
  -o | --output | --script | --sources-from | --record | --report-file | --diff-file | --from | --map-from)
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return ;;
  --pair | --map | --via)
    return ;;
  esac
  if [[ $cur == -* ]]; then
    local options
    options=$(command rpadmin "$command" --help 2>/dev/null |
      grep -oE '^ +(-[a-zA-Z], )?--[a-zA-Z][a-zA-Z-]*' | grep -oE -- '-[-a-zA-Z]+')
    mapfile -t COMPREPLY < <(compgen -W "$options --help --quiet --verbose --color" -- "$cur")
    return
  fi
  if [[ $command == replace && $COMP_CWORD == 2 ]]; then
    mapfile -t COMPREPLY < <(compgen -W "column table" -- "$cur")
    return
  fi
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

complete -o filenames -F _rpadmin rpadmin
