# The Qt layers: views (controls), app (the main window), and the program itself.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Svg Test)

function(tessarine_qt_layer layer)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/*.cpp
                                        ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/*.h)
    list(FILTER sources EXCLUDE REGEX "/app/main\\.cpp$")
    add_library(tessarine_${layer} STATIC ${sources})
    set_target_properties(tessarine_${layer} PROPERTIES AUTOMOC ON)
    tessarine_layer_includes(tessarine_${layer} ${layer})
    target_link_libraries(tessarine_${layer} PUBLIC ${ARGN} Qt6::Core Qt6::Gui Qt6::Widgets)
endfunction()

tessarine_qt_layer(views tessarine_session)
tessarine_qt_layer(app tessarine_views)

# The window and its controls, for the program, its tests and benchmarks.
add_library(tessarine_ui INTERFACE)
target_link_libraries(tessarine_ui INTERFACE tessarine_app)

add_executable(tessarine ${CMAKE_CURRENT_SOURCE_DIR}/app/main.cpp)
target_link_libraries(tessarine PRIVATE tessarine_ui)
# The program folder is complete only with its pictures and data files.
if(EXISTS ${CMAKE_SOURCE_DIR}/assets/CMakeLists.txt)
    add_dependencies(tessarine interface_pictures)
endif()
add_dependencies(tessarine program_data)

if(EXISTS ${CMAKE_SOURCE_DIR}/bench/ui/CMakeLists.txt)
    add_subdirectory(${CMAKE_SOURCE_DIR}/bench/ui ${CMAKE_BINARY_DIR}/bench-ui)
endif()
