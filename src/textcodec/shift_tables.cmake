# National language shift tables (Utf8ToShiftTableSeptets): the encoder and the table data.
target_sources(textcodec PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/shift_tables.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shift_tables_european.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shift_tables_indian.cpp
)
