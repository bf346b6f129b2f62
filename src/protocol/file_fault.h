#pragma once

namespace vlm {

// What kept an exchange from handling the file itself, as opposed to the connection or the
// server's verdict. The exchanges only name it; the upload says what it means for the file.
enum class FileFault {
    kNone,
    kTooLarge,      // 2 GB or larger: the protocol's sizes cannot carry it
    kNameTooLong,   // its name is too long to travel escaped
    kUnreadable,    // reading it failed, with the error in FileRecord::faultError
    kChanged,       // it became shorter while it was read
    kNotConfirmed,  // a success reply that was not plainly the service's, for a file the
                    // service does not hold
};

}  // namespace vlm
