# cmake -DNIMBREL=<built nimbrel> -DVERSION=<v> -DMAN_PAGE=<out> -DCOMPLETION=<out>
#       -DSERVICE_NAME=<service id> -P GenerateCommandDocs.cmake
#
# Writes the man page nimbrel(1) and the bash completion of nimbrel from the
# texts the program itself prints: `nimbrel --help` (the commands and their
# summaries), `nimbrel <command> --help` (each usage) and `nimbrel examples`
# (the example names), so neither can drift from the program. The OPTIONS
# and ENVIRONMENT sections come from the "options:" and "environment:"
# blocks of `nimbrel --help`.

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

# The block of `text` under "<heading>:" up to the next blank line, as
# man page entries: each "  <name>  <what>" line starts a tagged paragraph
# (the name in bold), indented lines go on with the text before.
function(help_block_as_entries output text heading)
  string(REGEX MATCH "\n${heading}:\n(([^\n]+\n)+)" ignored "${text}")
  string(REGEX REPLACE "\n$" "" block "${CMAKE_MATCH_1}")
  string(REPLACE ";" "\\;" block "${block}")
  string(REPLACE "\n" ";" lines "${block}")
  set(entries "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^  ([^ ].*[^ ])  +([^ ].*)$")
      roff_escape(name "${CMAKE_MATCH_1}")
      roff_escape(what "${CMAKE_MATCH_2}")
      string(APPEND entries ".TP\n.B ${name}\n${what}\n")
    else()
      string(STRIP "${line}" line)
      roff_escape(line "${line}")
      string(APPEND entries "${line}\n")
    endif()
  endforeach()
  set(${output} "${entries}" PARENT_SCOPE)
endfunction()

run_nimbrel(top_help --help)
help_block_as_entries(man_options "${top_help}" "options")
help_block_as_entries(man_environment "${top_help}" "environment")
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
  # The examples may show other programs' options (a picker's): they stop
  # the scan.
  string(REGEX REPLACE "\nexamples?:\n.*" "" described "${usage}")
  string(REGEX REPLACE "[][|\n]" " " plain "${described}")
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
  set(directory_valued "")
  foreach(option IN LISTS found)
    string(REGEX MATCH "(--?[a-z][a-z-]*) ([A-Z]+)" ignored "${option}")
    if(CMAKE_MATCH_2 STREQUAL "FILE")
      list(APPEND file_valued "${CMAKE_MATCH_1}")
    elseif(CMAKE_MATCH_2 STREQUAL "DIRECTORY")
      list(APPEND directory_valued "${CMAKE_MATCH_1}")
    else()
      list(APPEND valued "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(JOIN valued " " valued)
  list(JOIN file_valued " " file_valued)
  list(REMOVE_DUPLICATES directory_valued)
  list(JOIN directory_valued " " directory_valued)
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
  if(usage MATCHES "<example" OR usage MATCHES "<extension [|] example")
    set(operand "examples")
  elseif(usage MATCHES "usage: nimbrel ${name} <extension>")
    set(operand "extensions")
  elseif(usage MATCHES "usage: nimbrel ${name} <name>")
    set(operand "installed")
  elseif(usage MATCHES "<directory>")
    set(operand "directories")
  endif()
  string(APPEND completion_cases
    "    ${name})\n      options=\"${options}\" words=\"${words}\" operand=\"${operand}\"\n"
    "      valued=\"${valued}\" fileValued=\"${file_valued}\" directoryValued=\"${directory_valued}\" ;;\n")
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
a wrong usage prints which argument is wrong and the command's synopsis on standard
error and exits 2; a failure prints one line on standard error and exits 1.
By default a command's own log records go to its log file (see FILES), so
standard error carries only its failures, one line each, and an extension's
console output; \\fB\\-v\\fR or \\fBNIMBREL_LOG_LEVEL\\fR shows the records there.
.SH OPTIONS
${man_options}.SH COMMANDS
${man_commands}.SH ENVIRONMENT
${man_environment}.SH EXAMPLES
.nf
nimbrel new ./my\\-extension
nimbrel run ./my\\-extension
nimbrel run list \\-\\-json \\-\\-filter sour
.fi
.SH FILES
.TP
.I $XDG_RUNTIME_DIR/${SERVICE_NAME}.sock
the extension host's socket; without \\fBXDG_RUNTIME_DIR\\fR it is
.I /tmp/nimbrel\\-<uid>/${SERVICE_NAME}.sock
.TP
.I ~/.local/state/nimbrel/nimbrel.log
the log of the nimbrel commands
.TP
.I ~/.local/state/nimbrel/extension\\-host.log
the log of an extension host started on demand
.TP
.I <prefix>/lib/systemd/user/${SERVICE_NAME}.socket
the socket unit (under /usr and /usr/local; under
.I <prefix>/share/systemd/user
for any other prefix, such as ~/.local):
\\fBsystemctl \\-\\-user enable \\-\\-now ${SERVICE_NAME}.socket\\fR
")

file(WRITE "${COMPLETION}" "# bash completion for nimbrel; made from its usage texts, do not edit.
# The names of the installed extensions.
_nimbrel_installed() {
  command ls \"\${XDG_DATA_HOME:-$HOME/.local/share}/nimbrel/extensions\" 2>/dev/null
}
_nimbrel() {
  local cur=\${COMP_WORDS[COMP_CWORD]} prev=\${COMP_WORDS[COMP_CWORD-1]}
  local commands=\"${commands_words}\" examples=\"${examples}\"
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    COMPREPLY=($(compgen -W \"$commands --help -h help\" -- \"$cur\"))
    return
  fi
  local command=\${COMP_WORDS[1]} options=\"\" words=\"\" operand=\"\" valued=\"\" fileValued=\"\" directoryValued=\"\"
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
  if [[ \" $directoryValued \" == *\" $prev \"* ]]; then
    COMPREPLY=($(compgen -d -- \"$cur\"))
    return
  fi
  [[ \" $valued \" == *\" $prev \"* ]] && return
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))
  elif [[ -n $words ]]; then
    ((COMP_CWORD == 2)) && COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))
  elif [[ $operand == examples ]]; then
    COMPREPLY=($(compgen -W \"$examples $(_nimbrel_installed)\" -- \"$cur\") $(compgen -d -- \"$cur\") $(compgen -f -X '!*.json' -- \"$cur\"))
  elif [[ $operand == extensions ]]; then
    COMPREPLY=($(compgen -W \"$examples $(_nimbrel_installed)\" -- \"$cur\"))
  elif [[ $operand == installed ]]; then
    COMPREPLY=($(compgen -W \"$(_nimbrel_installed)\" -- \"$cur\"))
  elif [[ $operand == directories ]]; then
    COMPREPLY=($(compgen -d -- \"$cur\"))
  fi
}
complete -F _nimbrel nimbrel
")
