# cmake -DNIMBREL=<built nimbrel> -DVERSION=<v> -DMAN_PAGE=<out> -DCOMPLETION=<out>
#       -DSERVICE_NAME=<service id> -P GenerateCommandDocs.cmake
#
# Writes the man page nimbrel(1) and the bash completion of nimbrel from the
# texts the program itself prints: `nimbrel --help` (the commands and their
# summaries), `nimbrel <command> --help` (each usage) and `nimbrel examples`
# (the example names), so neither can drift from the program.

function(run_nimbrel output)
  execute_process(COMMAND "${NIMBREL}" ${ARGN}
    OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "nimbrel ${ARGN} failed (${status}): ${errors}")
  endif()
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

# Text as roff: backslashes escaped, hyphens as minus signs, and no line
# taken for a request.
function(roff_escape output text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

run_nimbrel(top_help --help)
run_nimbrel(examples_text examples)
string(REGEX REPLACE "\n$" "" examples_text "${examples_text}")
string(REPLACE "\n" " " examples "${examples_text}")

# "  <name>   <summary>" lines between "commands:" and the next blank line.
string(REGEX MATCH "commands:\n(([^\n]+\n)+)" commands_block "${top_help}")
string(REGEX MATCHALL "  [a-z][a-z-]*  +[^\n]*" command_lines "${CMAKE_MATCH_1}")
set(commands "")
set(man_commands "")
set(completion_cases "")
foreach(line IN LISTS command_lines)
  string(REGEX MATCH "  ([a-z][a-z-]*)  +(.*)" ignored "${line}")
  set(name "${CMAKE_MATCH_1}")
  set(summary "${CMAKE_MATCH_2}")
  list(APPEND commands "${name}")
  run_nimbrel(usage "${name}" --help)

  roff_escape(usage_roff "${usage}")
  roff_escape(summary_roff "${summary}")
  string(APPEND man_commands ".SS ${name}\n${summary_roff}.\n.PP\n.nf\n${usage_roff}.fi\n")

  # Options: every -x/--word the usage names; sub-commands: for a usage of
  # the form "nimbrel <name> <command>", the first word of its indented lines.
  # (Brackets go first: CMake lists give them a meaning of their own.)
  string(REGEX REPLACE "[][|\n]" " " plain "${usage}")
  string(REGEX MATCHALL " --?[a-z][a-z-]*" found " ${plain}")
  set(options "--help")
  foreach(option IN LISTS found)
    string(STRIP "${option}" option)
    list(APPEND options "${option}")
  endforeach()
  list(REMOVE_DUPLICATES options)
  list(JOIN options " " options)
  # Options followed by an upper-case placeholder take a value; a FILE one
  # completes file names, any other nothing.
  string(REGEX MATCHALL " --?[a-z][a-z-]* [A-Z]+" found " ${plain}")
  set(valued "")
  set(file_valued "")
  foreach(option IN LISTS found)
    string(REGEX MATCH "(--?[a-z][a-z-]*) ([A-Z]+)" ignored "${option}")
    if(CMAKE_MATCH_2 STREQUAL "FILE")
      list(APPEND file_valued "${CMAKE_MATCH_1}")
    else()
      list(APPEND valued "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(JOIN valued " " valued)
  list(JOIN file_valued " " file_valued)
  set(words "")
  if(usage MATCHES "usage: nimbrel ${name} <command>")
    string(REGEX MATCHALL "\n  [a-z]+ " found "${usage}")
    foreach(word IN LISTS found)
      string(STRIP "${word}" word)
      list(APPEND words "${word}")
    endforeach()
    list(REMOVE_DUPLICATES words)
  endif()
  list(JOIN words " " words)
  # What the first operand is, from the usage's placeholder.
  set(operand "")
  if(usage MATCHES "<example")
    set(operand "examples")
  elseif(usage MATCHES "<directory>")
    set(operand "directories")
  endif()
  string(APPEND completion_cases
    "    ${name})\n      options=\"${options}\" words=\"${words}\" operand=\"${operand}\"\n"
    "      valued=\"${valued}\" fileValued=\"${file_valued}\" ;;\n")
endforeach()
list(JOIN commands " " commands_words)
string(REGEX MATCH "usage: [^\n]*" synopsis "${top_help}")
string(REGEX REPLACE "^usage: " "" synopsis "${synopsis}")
roff_escape(synopsis "${synopsis}")

file(WRITE "${MAN_PAGE}" ".\\\" Made from the usage texts of nimbrel ${VERSION}; do not edit.
.TH NIMBREL 1 \"\" \"nimbrel ${VERSION}\" \"User Commands\"
.SH NAME
nimbrel \\- run launcher extensions in the extension host
.SH SYNOPSIS
.B ${synopsis}
.br
.B nimbrel \\fIcommand\\fR \\-\\-help
.SH DESCRIPTION
\\fBnimbrel\\fR runs extension packages (a directory with package.json and index.js, or a
package JSON file) in the extension\\-host service, which it starts on demand, or which the
systemd user manager starts through its socket unit.
Every command prints its usage with \\fB\\-\\-help\\fR on standard output and exits 0;
a wrong usage prints it on standard error and exits 2; a failure exits 1.
.SH COMMANDS
${man_commands}.SH EXAMPLES
.nf
nimbrel new ./my\\-extension
nimbrel run ./my\\-extension
nimbrel run list \\-\\-json \\-\\-filter sour
.fi
.SH FILES
.TP
.I $XDG_RUNTIME_DIR/${SERVICE_NAME}.sock
the extension host's socket
.TP
.I ~/.local/state/nimbrel/nimbrel.log
the log of interactive runs
.TP
.I ~/.local/state/nimbrel/extension\\-host.log
the log of an extension host started on demand
.TP
.I /usr/lib/systemd/user/${SERVICE_NAME}.socket
the socket unit: \\fBsystemctl \\-\\-user enable \\-\\-now ${SERVICE_NAME}.socket\\fR
")

file(WRITE "${COMPLETION}" "# bash completion for nimbrel; made from its usage texts, do not edit.
_nimbrel() {
  local cur=\${COMP_WORDS[COMP_CWORD]} prev=\${COMP_WORDS[COMP_CWORD-1]}
  local commands=\"${commands_words}\" examples=\"${examples}\"
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    COMPREPLY=($(compgen -W \"$commands --help -h help\" -- \"$cur\"))
    return
  fi
  local command=\${COMP_WORDS[1]} options=\"\" words=\"\" operand=\"\" valued=\"\" fileValued=\"\"
  case $command in
${completion_cases}    help)
      ((COMP_CWORD == 2)) && COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\"))
      return ;;
    *) return ;;
  esac
  if [[ \" $fileValued \" == *\" $prev \"* ]]; then
    COMPREPLY=($(compgen -f -- \"$cur\"))
    return
  fi
  [[ \" $valued \" == *\" $prev \"* ]] && return
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))
  elif [[ -n $words ]]; then
    ((COMP_CWORD == 2)) && COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))
  elif [[ $operand == examples ]]; then
    COMPREPLY=($(compgen -W \"$examples\" -- \"$cur\") $(compgen -d -- \"$cur\") $(compgen -f -X '!*.json' -- \"$cur\"))
  elif [[ $operand == directories ]]; then
    COMPREPLY=($(compgen -d -- \"$cur\"))
  fi
}
complete -F _nimbrel nimbrel
")
