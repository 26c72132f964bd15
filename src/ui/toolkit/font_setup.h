// The toolkit's font configuration: the face names the skins use map to the
// faces the system installs, and every face falls back to a CJK face.
#pragma once

class CFontSetup {
public:
    // Loads the mapping into the process's fontconfig configuration once;
    // later calls do nothing. Call before the first text is laid out.
    static void Ensure();
    // The face that stands in for text when a skin names none.
    static const char* DefaultFace();
};
