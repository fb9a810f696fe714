// Run-time alarm: set_timeout, clear_timeout and _timeout_handler.
