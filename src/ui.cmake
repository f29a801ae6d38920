# tessarine_ui: the views and the main window (Qt Widgets), and the program itself.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Svg Test)

file(GLOB UI_VIEW_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/views/*.cpp)
file(GLOB UI_APP_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/app/*.cpp)
# The context and the localizer are in the core; main.cpp is the program's own.
list(REMOVE_ITEM UI_APP_SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/app/ApplicationContext.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/app/Localizer.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/app/main.cpp)
file(GLOB UI_HEADERS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/views/*.h ${CMAKE_CURRENT_SOURCE_DIR}/app/*.h)

add_library(tessarine_ui STATIC ${UI_VIEW_SOURCES} ${UI_APP_SOURCES} ${UI_HEADERS})
set_target_properties(tessarine_ui PROPERTIES AUTOMOC ON)
target_include_directories(tessarine_ui PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tessarine_ui PUBLIC tessarine_core Qt6::Core Qt6::Gui Qt6::Widgets)

add_executable(tessarine ${CMAKE_CURRENT_SOURCE_DIR}/app/main.cpp)
target_link_libraries(tessarine PRIVATE tessarine_ui tessarine_core)
# The program folder is complete only with its pictures and data files.
if(EXISTS ${CMAKE_SOURCE_DIR}/assets/CMakeLists.txt)
    add_dependencies(tessarine interface_pictures)
endif()
add_dependencies(tessarine program_data)

if(EXISTS ${CMAKE_SOURCE_DIR}/bench/ui/CMakeLists.txt)
    add_subdirectory(${CMAKE_SOURCE_DIR}/bench/ui ${CMAKE_BINARY_DIR}/bench-ui)
endif()
