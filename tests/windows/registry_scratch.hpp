// The registry keys the Windows store tests write, and their removal. The
// tests run in their own Wine prefix, whose registry persists between runs.
#pragma once

namespace orvalis::test {

// Removes HKCU\Software\VELDRANE\Tessarin and HKCU\Software\Tessarin with
// everything in them (first giving back access to keys a test locked), and
// Software\VELDRANE when nothing else is left in it.
void wipe_store_registry();

}  // namespace orvalis::test
