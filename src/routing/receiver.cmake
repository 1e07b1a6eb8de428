# The receiving side of SMPP routes: receiver threads, receive-queue threads, the receive callback.
target_sources(routing PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/smpp_receiver.cpp)
