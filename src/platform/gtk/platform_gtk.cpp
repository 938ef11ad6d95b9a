// Backend entry: filled in below.
