# sources: target_sources(textcodec PRIVATE ...)
