#include "platform/windows/regular_file.h"

namespace platform::win {

bool isRegularDiskFile(HANDLE handle) {
    if (::GetFileType(handle) != FILE_TYPE_DISK) return false;
    FILE_ATTRIBUTE_TAG_INFO kind{};
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &kind, sizeof kind)) return false;
    return !(kind.FileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace platform::win
