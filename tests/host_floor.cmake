# pc/host/ is the floor of the machine: no file there includes a header of pc/ above it. What the
# host needs of the machine it declares in its own headers, and pc/ hands it down (hooks).
# Run as: cmake -DSOURCE=<source tree> -P host_floor.cmake
file(GLOB_RECURSE host_files "${SOURCE}/pc/host/*")
if(NOT host_files)
  message(FATAL_ERROR "no files under ${SOURCE}/pc/host")
endif()
set(found "")
foreach(path ${host_files})
  file(STRINGS "${path}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"pc/")
  foreach(line ${includes})
    if(NOT line MATCHES "\"pc/host/")
      string(APPEND found "  ${path}: ${line}\n")
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "pc/host includes from the machine above it:\n${found}")
endif()
