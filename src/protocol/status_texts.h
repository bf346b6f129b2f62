/*
 * Constant status texts kept in one place, so that the exchanges that set them and the front ends
 * that show them use the same wording: some are whole lines, the rest are beginnings that a name
 * completes.
 */
#pragma once

#include <string_view>

namespace vlm {

// Status lines the exchanges leave in the status, shown verbatim by the dialogs.
inline constexpr std::string_view kStatusAwaitingReply =
    "Wait Server response. This could take awhile.";
inline constexpr std::string_view kStatusReplyReceived = "Server response received.";
// An upload sets this when the reply after its body has no success status line, the case where
// nothing can have been stored.
inline constexpr std::string_view kStatusServerError = "Vellumor Web Server Error";
inline constexpr std::string_view kStatusInvalidResponse = "Vellumor Web Server Invalid Response";
inline constexpr std::string_view kStatusInvalidHeader =
    "Vellumor Web Server Invalid Header Response";
inline constexpr std::string_view kStatusLoginTooLong = "Login id is too long";

// Followed by ServiceDomain.
inline constexpr std::string_view kStatusNoAnswerFrom = "No answer in time from ";
inline constexpr std::string_view kStatusIncompleteReplyFrom = "Incomplete reply from ";
inline constexpr std::string_view kStatusOversizedReplyFrom = "Oversized reply refused from ";
inline constexpr std::string_view kStatusConnectionLostTo = "Connection lost to ";
inline constexpr std::string_view kStatusEndlessInterimFrom = "Interim replies without end from ";

}  // namespace vlm
