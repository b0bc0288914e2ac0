#pragma once

// Connects to the helper's socket at `socketPath`, asks for the version and, when it is 1, sends
// `operation` (JSON). The last answer's text, "<no connection>" or "<closed>"; it stays valid
// until the next call.
const char* rawClientAsk(const char* socketPath, const char* operation);
