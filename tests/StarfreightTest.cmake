# starfreight_add_test(<name> SOURCES <files...> [LIBS <libs...>] [LABELS <labels...>] [VIEW]
#                      [SESSION_BUS] [TIMEOUT s])
# A Qt Test executable linked with the core library. Tests run in a fresh temporary working
# directory of their own (the game writes "settings.ini" and "Assets" below it). VIEW tests
# need a display (run under xvfb-run, one at a time); the others use the offscreen platform.
# SESSION_BUS tests run in a D-Bus session of their own (dbus-run-session), which can start the
# session's services, such as the accessibility bus.
function(starfreight_add_test name)
  cmake_parse_arguments(T "VIEW;SESSION_BUS" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE starfreight_core Qt6::Test ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # The test's own code is not worth optimising; the code under test (the libraries) is, and
  # optimising long test functions takes most of their build time.
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O0>)
  set(workdir ${CMAKE_CURRENT_BINARY_DIR}/${name}.work)
  file(MAKE_DIRECTORY ${workdir})
  if(T_SESSION_BUS)
    find_program(STARFREIGHT_DBUS_RUN_SESSION dbus-run-session REQUIRED)
    add_test(NAME ${name} COMMAND ${STARFREIGHT_DBUS_RUN_SESSION} -- $<TARGET_FILE:${name}> WORKING_DIRECTORY ${workdir})
  else()
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${workdir})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(env "QT_QUICK_CONTROLS_STYLE=Basic")
  if(T_VIEW)
    list(APPEND T_LABELS View)
  else()
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  if(NOT T_LABELS)
    set(T_LABELS Unit)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
  if(T_VIEW)
    # One window at a time on the shared virtual display: the windows open at the same place,
    # and one appearing or closing under the pointer sends the others real enter, leave and
    # move events in the middle of their simulated drags.
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK virtual_display)
  endif()
endfunction()
