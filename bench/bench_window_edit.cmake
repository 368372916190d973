# Edits of a large pattern set in the real window on the offscreen platform.
add_executable(bench_window_edit ${CMAKE_CURRENT_LIST_DIR}/bench_window_edit.cpp)
target_link_libraries(bench_window_edit PRIVATE qm_app benchmark::benchmark)
target_include_directories(bench_window_edit PRIVATE ${CMAKE_SOURCE_DIR})
