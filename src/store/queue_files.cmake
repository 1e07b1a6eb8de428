# Queue files: the record and its loader, the one INI-form writer, file names, unique ids,
# creation and claims, the queue iterator and the queue cache.
target_sources(store PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ini_form_writer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sms_message.cpp
    ${CMAKE_CURRENT_LIST_DIR}/queue_file_format.cpp
    ${CMAKE_CURRENT_LIST_DIR}/queue_names.cpp
    ${CMAKE_CURRENT_LIST_DIR}/unique_ids.cpp
    ${CMAKE_CURRENT_LIST_DIR}/queue_create.cpp
    ${CMAKE_CURRENT_LIST_DIR}/queue_iterator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/queue_cache.cpp
)
