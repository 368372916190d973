# The Insight window and the live network view following a run, in the real window offscreen.
add_executable(bench_insight ${CMAKE_CURRENT_LIST_DIR}/bench_insight.cpp)
target_link_libraries(bench_insight PRIVATE qm_app benchmark::benchmark)
target_include_directories(bench_insight PRIVATE ${CMAKE_SOURCE_DIR})
