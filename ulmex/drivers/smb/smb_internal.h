// What the transactions need of the controller. The caller holds the bus lock.
#pragma once

#include "ulmex/drivers/smb/dev_smb.h"

void ulx_smb_take_power(ULX_dev_smb& smb);
void ulx_smb_drop_power(ULX_dev_smb& smb);
void ulx_smb_reset(ULX_dev_smb& smb);
void ulx_smb_enable_line(ULX_dev_smb& smb, bool on);
/// Gives the interrupts to the error callback, or takes them back.
void ulx_smb_arm(ULX_dev_smb& smb, bool armed);
/// The count byte of a block read has arrived: asks for the rest.
void ulx_smb_continue_block_read(ULX_dev_smb& smb);
