// The platform units behind the explorer: drives from the mount table and folder listings.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/drives.h"
#include "platform/folder_listing.h"
#include "support/sandbox.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;

// The first function answers false only for "/etc/hostname/" and the second true only for
// "/dev/sdb1"; in the expected list the /etc/hostname mount is missing and /data/usb disk is
// removable.
const MountProbe kProbe = {
    [](const std::string& path) { return path != "/etc/hostname/"; },
    [](const std::string& device) { return device == "/dev/sdb1"; },
};

TEST(Drives, RootFirstThenRealMountsInPathOrder) {
    // The table mixes pseudo file systems, /dev/shm, /run/user, a snap, cgroup2, an escaped space
    // (\040), a second mount on /home and a malformed line; none of the virtual ones or the
    // malformed line appear in the expected list.
    const char* table =
        "proc /proc proc rw 0 0\n"
        "sysfs /sys sysfs rw 0 0\n"
        "tmpfs /dev/shm tmpfs rw 0 0\n"
        "/dev/vda / ext4 rw 0 0\n"
        "/dev/sda2 /home ext4 rw 0 0\n"
        "server:/share /net/share nfs4 rw 0 0\n"
        "//nas/music /mnt/music cifs rw 0 0\n"
        "/dev/sr0 /mnt/cdrom iso9660 ro 0 0\n"
        "tmpfs /tmp tmpfs rw 0 0\n"
        "tmpfs /run/user/1000 tmpfs rw 0 0\n"
        "/dev/sdc1 /run/media/ann/STICK vfat rw 0 0\n"
        "/dev/sdb1 /data/usb\\040disk exfat rw 0 0\n"
        "/dev/sdd1 /media/ann/Backup ext4 rw 0 0\n"
        "/dev/loop3 /snap/core/123 squashfs ro 0 0\n"
        "/dev/vda /etc/hostname ext4 rw 0 0\n"
        "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
        "server:/home /home nfs rw 0 0\n"
        "broken line\n";
    // Root first, then the rest sorted by path, each with a trailing slash, and /home typed by its
    // later nfs mount.
    const std::vector<std::pair<std::string, DriveType>> expected = {
        {"/", DriveType::kFixed},
        {"/data/usb disk/", DriveType::kRemovable},
        {"/home/", DriveType::kNetwork},  // the later mount hides the earlier
        {"/media/ann/Backup/", DriveType::kRemovable},
        {"/mnt/cdrom/", DriveType::kCdRom},
        {"/mnt/music/", DriveType::kNetwork},
        {"/net/share/", DriveType::kNetwork},
        {"/run/media/ann/STICK/", DriveType::kRemovable},
        {"/tmp/", DriveType::kRamDisk},
    };
    std::vector<std::pair<std::string, DriveType>> drives;
    for (const auto& drive : DrivesFromMountTable(table, kProbe))
        drives.emplace_back(drive.path, drive.type);
    EXPECT_EQ(drives, expected);
}

// Runs against the real mount table: whatever the machine, the list starts at "/" and every path
// ends in a slash.
TEST(Drives, ThisMachineHasItsRootFirst) {
    const auto drives = ListDrives();
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(drives.front().path, "/");
    for (const auto& drive : drives) EXPECT_EQ(drive.path.back(), '/') << drive.path;
}

TEST(FolderListing, EntriesWithTheirKindSizeAndTime) {
    test::TempFolder folder;
    folder.File("data.bin", 1234, 1'156'377'600);
    folder.File(".hidden", 1);
    folder.Folder("Sub");
    // Symlinks report their target's kind and size; a link to a missing target is listed but is
    // not a folder.
    fs::create_directory_symlink(folder / "Sub", folder / "link-to-sub");
    fs::create_symlink(folder / "data.bin", folder / "link-to-data");
    fs::create_symlink(folder / "nowhere", folder / "dangling");

    std::vector<FolderItem> items;
    ASSERT_EQ(ListFolder(folder.path(), items), 0);
    std::map<std::string, FolderItem> byName;
    for (const auto& item : items) byName[item.name] = item;
    // Six entries: the hidden file is listed too.
    ASSERT_EQ(byName.size(), 6u);
    EXPECT_FALSE(byName["data.bin"].isFolder);
    EXPECT_EQ(byName["data.bin"].size, 1234);
    EXPECT_EQ(byName["data.bin"].modifiedTime, 1'156'377'600);
    EXPECT_EQ(byName["link-to-data"].size, 1234);
    EXPECT_TRUE(byName["Sub"].isFolder);
    EXPECT_TRUE(byName["link-to-sub"].isFolder);
    EXPECT_FALSE(byName["dangling"].isFolder);
    EXPECT_FALSE(byName[".hidden"].isFolder);
}

TEST(FolderListing, AMissingFolderGivesItsErrorAndNoEntries) {
    std::vector<FolderItem> items;
    // A missing folder returns ENOENT and leaves the output empty.
    EXPECT_EQ(ListFolder("/vlm-no-such-folder", items), ENOENT);
    EXPECT_TRUE(items.empty());
    EXPECT_FALSE(IsFolderPath("/vlm-no-such-folder"));
}

TEST(FolderListing, SubfolderProbe) {
    test::TempFolder files, folders, links;
    files.File("a.txt");
    folders.File("a.txt");
    folders.Folder("Sub");
    links.File("a.txt");
    // A symlink to a folder counts as a subfolder, as the third probe below checks.
    fs::create_directory_symlink(folders.path(), links / "elsewhere");
    EXPECT_FALSE(HasSubfolder(files.path()));
    EXPECT_TRUE(HasSubfolder(folders.path()));
    EXPECT_TRUE(HasSubfolder(links.path()));
    EXPECT_FALSE(HasSubfolder("/vlm-no-such-folder"));
    EXPECT_TRUE(IsFolderPath(links / "elsewhere"));
    EXPECT_FALSE(IsFolderPath(files / "a.txt"));
}

}  // namespace
}  // namespace vlm
