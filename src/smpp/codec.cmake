# sources: target_sources(pdulink_core PRIVATE ...)
