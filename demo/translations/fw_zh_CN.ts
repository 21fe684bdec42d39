<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CBurnDlg</name>
    <message>
        <source>Open bin file......</source>
        <translation>打开文件......</translation>
    </message>
    <message>
        <source>start update</source>
        <translation>开始烧录</translation>
    </message>
    <message>
        <source>terminate update</source>
        <translation>终止烧录</translation>
    </message>
    <message>
        <source>bin file location</source>
        <translation>烧录文件路径</translation>
    </message>
    <message>
        <source>log information</source>
        <translation>日志信息</translation>
    </message>
    <message>
        <source>clear log info</source>
        <translation>清空日志</translation>
    </message>
    <message>
        <source>save log</source>
        <translation>保存日志</translation>
    </message>
    <message>
        <source>Open bin file</source>
        <translation>打开文件</translation>
    </message>
    <message>
        <source>No device
[1] was detected. Please confirm that the corresponding device is connected, and call
[2] to confirm that the corresponding PID and VID are correct.</source>
        <translation>未检测到设备
[1] 请确认相应的设备已经连接，
[2] 请确认相应的 PID 和 VID 是否正确。</translation>
    </message>
    <message>
        <source>The file %1 is too large for a firmware update: %2 bytes, at most %3.</source>
        <translation>文件 %1 太大，无法烧录: %2 字节，最多 %3 字节。</translation>
    </message>
    <message>
        <source>The file %1 cannot be read: %2</source>
        <translation>无法读取文件 %1: %2</translation>
    </message>
    <message>
        <source>The file %1 is empty: there is nothing to send.</source>
        <translation>文件 %1 是空的，没有可烧录的数据。</translation>
    </message>
    <message>
        <source>The file %1 is too large for a firmware update.</source>
        <translation>文件 %1 太大，无法烧录。</translation>
    </message>
    <message>
        <source>Write the firmware %1 (%2 bytes, %3 packets) to the reader?
Do not unplug the reader or close the program until the update has ended.</source>
        <translation>将固件 %1 (%2 字节, %3 包) 烧录到读卡器吗?
烧录结束前请不要拔出读卡器或关闭程序。</translation>
    </message>
    <message>
        <source>update firmware</source>
        <translation>固件升级</translation>
    </message>
    <message>
        <source>The log could not be saved to %1: %2</source>
        <translation>日志无法保存到 %1: %2</translation>
    </message>
    <message>
        <source>Firmware update: reading the image</source>
        <translation>固件升级: 读取烧录文件</translation>
    </message>
    <message>
        <source>Firmware update: asking the reader to enter update mode</source>
        <translation>固件升级: 请求读卡器进入升级模式</translation>
    </message>
    <message>
        <source>Firmware update: waiting for the reader to restart</source>
        <translation>固件升级: 等待读卡器重启</translation>
    </message>
    <message>
        <source>Firmware update: sending the start packet</source>
        <translation>固件升级: 发送开始包</translation>
    </message>
    <message>
        <source>Firmware update: sending the data packets</source>
        <translation>固件升级: 发送数据包</translation>
    </message>
    <message>
        <source>Firmware update: sending the end packet</source>
        <translation>固件升级: 发送结束包</translation>
    </message>
    <message>
        <source>Firmware update ended</source>
        <translation>固件升级结束</translation>
    </message>
    <message>
        <source>Firmware update completed</source>
        <translation>固件升级完成</translation>
    </message>
    <message>
        <source>Firmware update stopped by the user</source>
        <translation>用户终止了固件升级</translation>
    </message>
    <message>
        <source>Firmware update failed: the reader did not come back after its restart; connect it again</source>
        <translation>固件升级失败: 读卡器重启后无法重新打开，请重新连接设备</translation>
    </message>
    <message>
        <source>Firmware update failed: the reader was disconnected or did not come back; connect it again</source>
        <translation>固件升级失败: 读卡器已断开或未重新连接，请重新连接设备</translation>
    </message>
    <message>
        <source>Firmware update failed: see the log</source>
        <translation>固件升级失败，请查看日志</translation>
    </message>
</context>
<context>
    <name>CFirmwareImage</name>
    <message>
        <source>the file is larger than %1 bytes</source>
        <translation>文件大于 %1 字节</translation>
    </message>
    <message>
        <source>the file is not a regular file</source>
        <translation>不是普通文件</translation>
    </message>
    <message>
        <source>the file changed while it was read</source>
        <translation>文件在读取时被修改</translation>
    </message>
</context>
<context>
    <name>COstrelDemoDlg</name>
    <message>
        <source>A firmware update is running. Stopping it now can leave the reader unusable until it is updated again. Stop the update and close?</source>
        <translation>固件升级正在进行。现在终止升级可能导致读卡器在重新升级之前无法使用。终止升级并关闭程序吗？</translation>
    </message>
    <message>
        <source>Stopping the firmware update, then closing...</source>
        <translation>正在终止固件升级，随后关闭程序......</translation>
    </message>
    <message>
        <source>Firmware update failed: the reader was disconnected; connect it again</source>
        <translation>固件升级失败: 读卡器已断开，请重新连接设备</translation>
    </message>
</context>
</TS>
