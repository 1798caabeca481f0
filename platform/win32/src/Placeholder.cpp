namespace velmora { int placeholderWin32 = 0; }
