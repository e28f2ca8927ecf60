// Anchors the phrase table library; the table itself is a compiled-in resource.
