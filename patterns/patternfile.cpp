// implemented by the formats work
