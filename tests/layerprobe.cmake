# Compiles one line, an include of HEADER, with the include folders a library is
# built with (INCLUDES, a list), and checks that it compiles exactly when COMPILES
# is YES. Run by the layer tests: cmake -DCOMPILER=... -DHEADER=... -DCOMPILES=YES|NO
#   -DINCLUDES=... -DWORK=folder -P layerprobe.cmake
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/probe.cpp "#include \"${HEADER}\"\n")
set(flags -std=c++20 -fsyntax-only)
list(REMOVE_DUPLICATES INCLUDES)
# The compiler finds its own system folders; naming them again reorders them.
list(REMOVE_ITEM INCLUDES /usr/include)
foreach(folder ${INCLUDES})
  list(APPEND flags -I${folder})
endforeach()
execute_process(COMMAND ${COMPILER} ${flags} ${WORK}/probe.cpp
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(COMPILES AND NOT result EQUAL 0)
  message(FATAL_ERROR "'${HEADER}' should compile with these include folders but does not:\n${output}")
elseif(NOT COMPILES AND result EQUAL 0)
  message(FATAL_ERROR "'${HEADER}' compiles with these include folders, but that include crosses a floor")
endif()
# A probe refused for any other reason than the missing header shows nothing.
if(NOT COMPILES AND NOT output MATCHES "${HEADER}")
  message(FATAL_ERROR "'${HEADER}' failed to compile, but not because it was out of reach:\n${output}")
endif()
