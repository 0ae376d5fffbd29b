# cmake -DNM=<nm> -DMODULE=<shared library> -DOUTPUT=<file> -P ModuleImports.cmake
#
# Writes the linker's dynamic list of every dynamic symbol of a module, the ones that it takes and
# the ones that it defines, for a program that loads the module and exports only those: the
# module's references reach the program's definitions, and of code that both hold (inline
# functions, templates, their static data) the module shares the program's one copy.
execute_process(COMMAND ${NM} -D --format=posix ${MODULE} OUTPUT_VARIABLE table RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" rows "${table}")
set(list "{\n")
foreach(row ${rows})
  string(REGEX REPLACE "[@ ].*" "" name "${row}")
  string(APPEND list "  \"${name}\";\n")
endforeach()
string(APPEND list "};\n")
file(WRITE ${OUTPUT} "${list}")
