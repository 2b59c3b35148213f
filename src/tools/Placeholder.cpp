// The widgets of the desktop application join this library.
