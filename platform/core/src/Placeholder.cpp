namespace velmora { int placeholderCore = 0; }
