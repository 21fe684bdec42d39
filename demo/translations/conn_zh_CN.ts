<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>COstrelDemoDlg</name>
    <message>
        <source>transparent mode</source>
        <translation>透明模式</translation>
    </message>
    <message>
        <source>protocol mode</source>
        <translation>协议模式</translation>
    </message>
    <message>
        <source>Failed to open serial port 
[1] Please confirm whether the serial port is correct 
[2] Please confirm whether the serial port has been occupied.</source>
        <translation>打开串口失败 
[1] 请确认串口是否正确 
[2] 请确认串口是否已被占用。</translation>
    </message>
    <message>
        <source>No device
[1] was detected. Please confirm that the corresponding device is connected, and call
[2] to confirm that the corresponding PID and VID are correct.</source>
        <translation>未检测到设备
[1] 请确认对应的设备已连接，
[2] 请确认对应的 PID 和 VID 是否正确。</translation>
    </message>
    <message>
        <source>A firmware update is running. Please wait until it has finished.</source>
        <translation>固件升级正在进行，请等待升级完成。</translation>
    </message>
    <message>
        <source>close port</source>
        <translation>关闭串口</translation>
    </message>
    <message>
        <source>MSR connected device successfully</source>
        <translation>MSR 连接设备成功</translation>
    </message>
    <message>
        <source>connected device failed</source>
        <translation>连接设备失败</translation>
    </message>
    <message>
        <source>Hid device has been opened. Please close the device before opening the corresponding new device.</source>
        <translation>HID 设备已打开，请先关闭该设备，再打开对应的新设备。</translation>
    </message>
    <message>
        <source>device's name</source>
        <translation>设备名称</translation>
    </message>
    <message>
        <source>Failed to find card reader</source>
        <translation>未找到读卡器</translation>
    </message>
    <message>
        <source>detect fireware version failed</source>
        <translation>检测固件版本失败</translation>
    </message>
    <message>
        <source>get device's id failed</source>
        <translation>获取设备 ID 失败</translation>
    </message>
    <message>
        <source>%1 is present but cannot be opened: %2
</source>
        <translation>%1 已连接，但无法打开：%2
</translation>
    </message>
    <message>
        <source>This user may not open the reader. Install the udev rules for the readers: the program prints them with --udev-rules, and the README shows how to install them. Then plug the reader in again.</source>
        <translation>当前用户无权打开读卡器。请安装读卡器的 udev 规则：本程序用 --udev-rules 打印这些规则，安装方法见 README。然后重新插入读卡器。</translation>
    </message>
    <message>
        <source>This user may not open the serial port. Add the user to the dialout group (sudo usermod -aG dialout $USER), then log in again.</source>
        <translation>当前用户无权打开串口。请把用户加入 dialout 组（sudo usermod -aG dialout $USER），然后重新登录。</translation>
    </message>
    <message>
        <source>%1 cannot be opened: %2</source>
        <translation>无法打开 %1：%2</translation>
    </message>
</context>
<context>
    <name>CHidListDlg</name>
    <message>
        <source>device detect</source>
        <translation>设备操作</translation>
    </message>
    <message>
        <source>ProductId(HEX)</source>
        <translation>ProductId(HEX)</translation>
    </message>
    <message>
        <source>VendorId(HEX)</source>
        <translation>VendorId(HEX)</translation>
    </message>
    <message>
        <source>allow modification</source>
        <translation>允许修改</translation>
    </message>
    <message>
        <source>detect device</source>
        <translation>检测设备</translation>
    </message>
    <message>
        <source>open selected device</source>
        <translation>打开所选设备</translation>
    </message>
    <message>
        <source>product id must be 2 byte，such as(A1B2 or 0203)</source>
        <translation>产品 ID 必须为 2 字节，例如 (A1B2 或 0203)</translation>
    </message>
    <message>
        <source>vendor id must be 2 bytes，such as (A1B2 or 0203)</source>
        <translation>厂商 ID 必须为 2 字节，例如 (A1B2 或 0203)</translation>
    </message>
    <message>
        <source>please choose one at first</source>
        <translation>请先选择一个设备</translation>
    </message>
</context>
</TS>
