# Makes a man page from a program's --help and --version with help2man, then gzips it.
#   cmake -DHELP2MAN=... -DPROGRAM=... -DNAME=... -DINCLUDE=FILE.h2m -DOUT=PAGE.1.gz
#         [-DCOMMANDS=ON] -P make-man.cmake
# With COMMANDS, each command the help lists under "commands:" gets a subsection of its own
# with its own --help, so the page shows every option the program takes.
cmake_minimum_required(VERSION 3.22)

get_filename_component(page ${OUT} NAME_WLE) # quillmark.1
get_filename_component(dir ${OUT} DIRECTORY)
set(include_file ${dir}/${page}.h2m)
file(READ ${INCLUDE} includes)

if(COMMANDS)
  execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE top RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --help ended with ${rc}")
  endif()
  # The command lines: two spaces, the name, two spaces or more, what it does.
  string(REGEX MATCH "\ncommands:\n(  [^\n]*\n)+" list "${top}")
  string(REGEX MATCHALL "\n  [a-z][a-z-]*  " names "${list}")
  if(NOT names)
    message(FATAL_ERROR "${PROGRAM} --help lists no commands")
  endif()
  string(APPEND includes "\n[COMMANDS IN DETAIL]\n")
  foreach(name IN LISTS names)
    string(STRIP "${name}" name)
    execute_process(COMMAND ${PROGRAM} ${name} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${PROGRAM} ${name} --help ended with ${rc}")
    endif()
    # Shown as written, in no-fill mode: backslashes and minus signs escaped, and no line
    # taken for a request.
    string(REPLACE "\\" "\\e" help "${help}")
    string(REPLACE "-" "\\-" help "${help}")
    string(REGEX REPLACE "\n$" "" help "${help}")
    string(REPLACE "\n" "\n\\&" help "${help}")
    string(APPEND includes ".SS ${name}\n.nf\n\\&${help}\n.fi\n")
  endforeach()
endif()
file(WRITE ${include_file} "${includes}")

execute_process(COMMAND ${HELP2MAN} --no-info --section=1 "--name=${NAME}" --include=${include_file}
                        --output=${dir}/${page} ${PROGRAM}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man could not make ${page} from ${PROGRAM}")
endif()
# -n: no name or time stamp inside, so the same page gives the same bytes.
execute_process(COMMAND gzip -9 -n -c ${dir}/${page} OUTPUT_FILE ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip could not compress ${page}")
endif()
