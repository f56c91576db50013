// A USB stick plugged into the simulated board, as the device's kernel and
// automounter present it: plugging fills /mnt/usb1/ with the files of a host
// folder, creates /proc/scsi/usb-storage and sends the kernel's "add@"
// uevents of the disk and its first partition; pulling sends the "remove@"
// uevents of the partition and the disk, empties /mnt/usb1/ and removes
// /proc/scsi/usb-storage.
//
// A run plugs a stick from outside by creating the folder <root>/sim/usb_stick
// (its files are the stick's) and pulls it by removing the folder.
#pragma once

#include <string>

namespace sim {

// The uevent first lines of the stick's disk and partition.
extern const char* const USB_DISK_PATH;
extern const char* const USB_PARTITION_PATH;

void plugUsbStick(const std::string& hostFolder);
void pullUsbStick();
bool usbStickPlugged();

// Starts a thread that plugs a stick while <root>/sim/usb_stick exists and
// pulls it when it goes (checked every half second, in real time).
void watchUsbStickFolder();

}  // namespace sim
