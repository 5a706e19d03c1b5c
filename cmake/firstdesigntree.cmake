# Lays out the tree the tests run the game in: the game as first designed, with every departure
# key missing. Its bin/ holds hard links to the programs of the build's bin/ (a program finds
# "..\data" beside its own folder through the name it was started by, so a symbolic link would
# find the shipped data), and its data/ a copy of the build's data whose gameConfig.txt stops at
# the line that opens the departures.
#
#   cmake -DBIN_DIR=build/bin -DDATA_DIR=build/data -DTREE_DIR=build/firstdesign -P cmake/firstdesigntree.cmake
#
# Run after every build: it takes a few milliseconds, and a relinked program is a new file that
# the old hard link no longer names.
foreach(variable BIN_DIR DATA_DIR TREE_DIR)
  if(NOT ${variable})
    message(FATAL_ERROR "firstdesigntree.cmake needs -D${variable}=...")
  endif()
endforeach()

# The line that opens the shipped configuration's departures (content/gameConfig.txt).
set(DEPARTURES_MARKER "# ---- Departures")

file(MAKE_DIRECTORY ${TREE_DIR}/bin)
file(GLOB programs LIST_DIRECTORIES false ${BIN_DIR}/*)
foreach(program ${programs})
  get_filename_component(name ${program} NAME)
  file(CREATE_LINK ${program} ${TREE_DIR}/bin/${name} COPY_ON_ERROR)
endforeach()

file(REMOVE_RECURSE ${TREE_DIR}/data)
file(COPY ${DATA_DIR}/ DESTINATION ${TREE_DIR}/data)
# file(READ) drops the carriage returns; every line of the file ends in CR LF, so they are put back.
file(READ ${DATA_DIR}/gameConfig.txt config)
string(FIND "${config}" "\n${DEPARTURES_MARKER}" cut)
if(cut EQUAL -1)
  message(FATAL_ERROR "${DATA_DIR}/gameConfig.txt has no line '${DEPARTURES_MARKER}'")
endif()
math(EXPR cut "${cut} + 1")
string(SUBSTRING "${config}" 0 ${cut} config)
string(ASCII 13 cr)
string(REPLACE "\n" "${cr}\n" config "${config}")
file(WRITE ${TREE_DIR}/data/gameConfig.txt "${config}")
