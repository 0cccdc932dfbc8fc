# The station logic is plain C++: only the Qt platform, the view and the app may include Qt.
file(GLOB_RECURSE _ps_logic_files CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/src/*.h ${CMAKE_SOURCE_DIR}/src/*.cpp)
foreach(_f IN LISTS _ps_logic_files)
    if(_f MATCHES "/src/(platform/qt|ui/view|app)/")
        continue()
    endif()
    file(STRINGS ${_f} _qt_includes REGEX "^[ \t]*#[ \t]*include[ \t]*<Q[A-Za-z]")
    if(_qt_includes)
        message(FATAL_ERROR "Qt header in the station logic: ${_f}: ${_qt_includes}")
    endif()
endforeach()
