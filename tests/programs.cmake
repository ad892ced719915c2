# Helper programs that end-to-end tests and benchmarks run (small programs built on the kit or the
# machine): every tests/programs/*.cpp becomes a program of that name in <build>/tests/.
file(GLOB PROGRAM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/programs/*.cpp)
foreach(source ${PROGRAM_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(TARGET kit)
    target_link_libraries(${name} PRIVATE kit)
  endif()
  target_link_libraries(${name} PRIVATE formats pc)
endforeach()
