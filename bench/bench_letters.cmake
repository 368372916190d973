# The error measure and the run on the samples' letters, with and without helpers, and the
# steps of the narrow and the deep network beside their streaming floor.
add_executable(bench_letters ${CMAKE_CURRENT_LIST_DIR}/bench_letters.cpp)
target_link_libraries(bench_letters PRIVATE qm_engine benchmark::benchmark)
target_include_directories(bench_letters PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(bench_letters PRIVATE QM_SAMPLES="${PROJECT_SOURCE_DIR}/ocr-files")
