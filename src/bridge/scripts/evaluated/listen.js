// A listen request: one listener record, made by the record maker (add-listener.js)
// that the shell puts in the place of the script hole.
__TEMPLATE_script__(__TEMPLATE_table__, __TEMPLATE_event__, __TEMPLATE_id__, __TEMPLATE_label__, __TEMPLATE_handler__)
