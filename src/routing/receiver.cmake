# The receiving side of SMPP routes: receiver threads, receive-queue threads, the receive
# callback. Received messages go to inbound processing.
target_sources(routing PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/smpp_receiver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/smpp_receive_thread.cpp
    ${CMAKE_CURRENT_LIST_DIR}/smpp_receive_queue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/smpp_receive_callback.cpp)
target_link_libraries(routing PUBLIC inbound)
