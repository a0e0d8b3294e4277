/* The loadable module: every entry comes from iw_module, linked whole. */
