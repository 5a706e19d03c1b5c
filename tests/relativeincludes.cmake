# Fails when a source of the tree includes a file by a path that climbs out of
# its own folder ("../"), which would step over the floors the include roots draw.
file(GLOB_RECURSE sources RELATIVE ${ROOT}
  ${ROOT}/qnengine/* ${ROOT}/game/* ${ROOT}/launcher/* ${ROOT}/tools/* ${ROOT}/tests/* ${ROOT}/bench/* ${ROOT}/fuzz/*)
set(found "")
foreach(source ${sources})
  if(source MATCHES "\\.(cpp|h)$")
    file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*\\.\\./")
    foreach(line ${lines})
      string(APPEND found "\n  ${source}: ${line}")
    endforeach()
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "includes that climb out of their folder:${found}")
endif()
