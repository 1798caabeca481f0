namespace HV { int placeholder = 0; }
