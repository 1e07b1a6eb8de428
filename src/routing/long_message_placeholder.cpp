// Replaced by the long-message sources.
