#pragma once
// A C library's functions reached through a table of pointers, so that one build can
// load the library when it is first needed and another link it. Each library lists its
// functions once, as X(prefix, name) entries of a list macro; these forms make the rest.

// The table's member `name`: a pointer to the function prefix##name.
// NOLINTNEXTLINE(bugprone-macro-parentheses): `name` is the member's own name, no expression
#define KESTAV_LIBRARY_MEMBER(prefix, name) decltype(&prefix##name) name = nullptr;

// Where the library is loaded: `&& <prefix##name was found in library>`, setting
// table.name (with `library` and `table` in scope); the chain stops at the first missing.
#define KESTAV_LIBRARY_LOOKUP(prefix, name) &&resolve(library, #prefix #name, table.name)

// Where the library is linked: points table.name at the linked function.
#define KESTAV_LIBRARY_LINKED(prefix, name) table.name = &prefix##name;
