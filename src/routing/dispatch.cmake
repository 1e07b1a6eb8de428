# The route dispatch thread (ThreadProcessModem) and its SMPP link.
target_sources(routing PRIVATE)
