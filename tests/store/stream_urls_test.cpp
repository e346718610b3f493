// Stored stream URLs of "RTSP URL" cameras: the table added to files written before it, what may
// be stored, reading from another thread while the store is open, and how export and import
// carry them through the channels' export identifiers.
#include <thread>

#include "platform/file_util.h"
#include "store/stream_urls.h"
#include "tests/store/store_fixture.h"

namespace ocv::test {
namespace {

const char* kMain = "rtsp://10.0.0.9:554/Streaming/Channels/101";
const char* kSub = "rtsp://10.0.0.9:554/Streaming/Channels/102?transport=tcp";

bool HasTable(const std::string& path) {
    return QueryInt(path, "select count(*) from sqlite_master where name = 'STREAMURL'") == 1;
}

class StreamUrlTest : public StoreTest {
protected:
    ChannelStreamUrls Load(ConfigStore& s, int slot, int channel) {
        ChannelStreamUrls urls;
        EXPECT_EQ(LoadChannelStreamUrls(s, slot, channel, &urls), 0);
        return urls;
    }
};

TEST_F(StreamUrlTest, AFileWrittenBeforeTheTableOpensAndGetsItOnlyWhenOpenedForWriting) {
    // mkdb's schema is the one files were written with before the table existed.
    std::string old = dir_ / "old.dat";
    ASSERT_EQ(mkdb::CreateEmptyDatabase(old), 0);
    Sql(old, "insert into DEVICE (HOST, PORT, CHNM, TYPE) values ('10.0.0.9', 554, 1, 13)");
    Sql(old, "insert into CHANNEL (DEVID, NAME) values (1, 'Yard')");
    ASSERT_FALSE(HasTable(old));

    {
        ConfigStore reader;
        ASSERT_EQ(reader.Open(old, true), 0);
        ASSERT_EQ(reader.LoadDevices(), 0);
        // Read-only: the file stays as it was, and it simply has no URLs.
        ChannelStreamUrls urls{"x", "y"};
        EXPECT_EQ(LoadChannelStreamUrls(reader, 0, 0, &urls), 0);
        EXPECT_TRUE(urls.main.empty() && urls.sub.empty());
    }
    EXPECT_FALSE(HasTable(old));

    ConfigStore writer;
    ASSERT_EQ(writer.Open(old), 0);
    ASSERT_EQ(writer.LoadDevices(), 0);
    EXPECT_TRUE(HasTable(old));
    EXPECT_STREQ(writer.device(0).channels[0].name, "Yard");
    EXPECT_EQ(SaveChannelStreamUrls(writer, 0, 0, {kMain, ""}), 0);
    EXPECT_EQ(Load(writer, 0, 0).main, kMain);
    // Opening again finds the table and leaves the rows alone.
    writer.Close();
    ASSERT_EQ(writer.Open(old), 0);
    ASSERT_EQ(writer.LoadDevices(), 0);
    EXPECT_EQ(Load(writer, 0, 0).main, kMain);
}

TEST_F(StreamUrlTest, SavedUrlsComeBackOneRowPerChannelAndEmptyOnesRemoveIt) {
    int slot = AddDevice("10.0.0.9", 554, 2);
    ASSERT_EQ(SaveChannelStreamUrls(store_, slot, 1, {kMain, kSub}), 0);
    ChannelStreamUrls urls = Load(*Reload(), slot, 1);
    EXPECT_EQ(urls.main, kMain);
    EXPECT_EQ(urls.sub, kSub);
    EXPECT_TRUE(Load(store_, slot, 0).main.empty());

    ASSERT_EQ(SaveChannelStreamUrls(store_, slot, 1, {"", kSub}), 0);
    EXPECT_EQ(Count("STREAMURL"), 1);
    EXPECT_TRUE(Load(store_, slot, 1).main.empty());
    EXPECT_EQ(Load(store_, slot, 1).sub, kSub);
    ASSERT_EQ(SaveChannelStreamUrls(store_, slot, 1, {"", ""}), 0);
    EXPECT_EQ(Count("STREAMURL"), 0);
}

TEST_F(StreamUrlTest, OnlyRtspUrlsWithoutCredentialsWithinTheBoundAreStored) {
    int slot = AddDevice("10.0.0.9", 554, 1);
    std::string longest = "rtsp://h/" + std::string(kMaxStreamUrlBytes - 9, 'a');
    EXPECT_TRUE(IsStorableStreamUrl(longest));
    EXPECT_TRUE(IsStorableStreamUrl("RTSP://[fe80::1]:8554/x"));
    for (const std::string& bad :
         {longest + "a", std::string("rtsp://admin:secret@10.0.0.9/live"), std::string("http://10.0.0.9/live"),
          std::string("rtsp://"), std::string("rtsp:///live"), std::string("rtsp://:554/live"),
          std::string("rtsp://10.0.0.9/a b"), std::string("rtsp://10.0.0.9/\x01"),
          std::string("rtsp://10.0.0.9/\xc3\xa9")}) {
        EXPECT_FALSE(IsStorableStreamUrl(bad)) << bad;
        EXPECT_EQ(SaveChannelStreamUrls(store_, slot, 0, {kMain, bad}), -1) << bad;
    }
    EXPECT_EQ(Count("STREAMURL"), 0);
    // Channels that are not configured have nothing to store.
    EXPECT_EQ(SaveChannelStreamUrls(store_, slot, 1, {kMain, ""}), -1);
    EXPECT_EQ(SaveChannelStreamUrls(store_, 5, 0, {kMain, ""}), -1);
    ChannelStreamUrls urls;
    EXPECT_EQ(LoadChannelStreamUrls(store_, slot, 63, &urls), -1);
}

TEST_F(StreamUrlTest, AnotherThreadReadsWhatTheStoreSavedWhileItIsOpen) {
    int slot = AddDevice("10.0.0.9", 554, 1);
    ASSERT_EQ(SaveChannelStreamUrls(store_, slot, 0, {kMain, kSub}), 0);
    int id = store_.device(slot).channels[0].id;
    std::string main, sub, none, badType;
    std::thread reader([&] {
        main = ReadStoredStreamUrl(path_, id, 0);
        sub = ReadStoredStreamUrl(path_, id, 1);
        none = ReadStoredStreamUrl(path_, id + 100, 0);
        badType = ReadStoredStreamUrl(path_, id, 2);
    });
    reader.join();
    EXPECT_EQ(main, kMain);
    EXPECT_EQ(sub, kSub);
    EXPECT_EQ(none, "");
    EXPECT_EQ(badType, "");
    EXPECT_EQ(ReadStoredStreamUrl(dir_ / "missing.dat", id, 0), "");
    // A row another program planted with credentials is not handed on.
    Sql(path_, "update STREAMURL set MAIN = 'rtsp://u:p@10.0.0.9/live'");
    EXPECT_EQ(ReadStoredStreamUrl(path_, id, 0), "");
}

TEST_F(StreamUrlTest, ExportAndImportCarryTheUrlsThroughTheChannelsExportIdentifiers) {
    std::string templatePath = dir_ / "QVXVMS.bak";
    std::string error;
    ASSERT_EQ(mkdb::WriteTemplate(templatePath, &error), 0) << error;
    ASSERT_EQ(store_.LoadSettings(), 0);
    // A device added and deleted first, so the live identifiers differ from the file's.
    ASSERT_EQ(store_.DeleteDevice(AddDevice("10.0.0.1", 80, 8)), 0);
    int a = AddDevice("10.0.0.9", 554, 2);
    int b = AddDevice("10.0.0.10", 554, 1);
    ASSERT_EQ(SaveChannelStreamUrls(store_, a, 1, {kMain, kSub}), 0);
    ASSERT_EQ(SaveChannelStreamUrls(store_, b, 0, {"rtsp://10.0.0.10/only-main", ""}), 0);

    std::string exported = dir_ / "export.bak";
    ASSERT_EQ(CopyFileAtomically(templatePath, exported), 0);
    ASSERT_EQ(store_.WriteConfiguration(exported.c_str()), 0);
    int fileId = store_.device(a).channels[1].exportId;
    ASSERT_NE(fileId, store_.device(a).channels[1].id);
    EXPECT_EQ(QueryInt(exported, "select count(*) from STREAMURL"), 2);
    EXPECT_EQ(Query(exported, "select MAIN || '|' || SUB from STREAMURL where CHNID = " + std::to_string(fileId)),
              std::string(kMain) + "|" + kSub);
    EXPECT_EQ(QueryInt(exported, "select count(*) from STREAMURL u join CHANNEL c on c.ID = u.CHNID"), 2);

    // Another installation imports the file: the URLs reach the same channels there.
    TempDir other;
    std::string livePath = other / "QVXVMS.dat";
    ASSERT_EQ(mkdb::CreateEmptyDatabase(livePath), 0);
    {
        ConfigStore live;
        ASSERT_EQ(live.Open(livePath), 0);
        live.LoadAll();
        int stale = -1;
        ASSERT_EQ(live.AddDevice(MakeDevice("10.9.9.9", 554, 3), &stale), 0);
        ASSERT_EQ(live.ImportConfiguration(exported.c_str()), 0);
    }
    ConfigStore after;
    ASSERT_EQ(after.Open(livePath), 0);
    after.LoadAll();
    ASSERT_STREQ(after.device(0).host, "10.0.0.9");
    EXPECT_EQ(Load(after, 0, 1).main, kMain);
    EXPECT_EQ(Load(after, 0, 1).sub, kSub);
    EXPECT_TRUE(Load(after, 0, 0).main.empty());
    EXPECT_EQ(Load(after, 1, 0).main, "rtsp://10.0.0.10/only-main");
}

TEST_F(StreamUrlTest, AConfigurationFileFromBeforeTheTableImportsWithoutUrls) {
    std::string templatePath = dir_ / "QVXVMS.bak";
    std::string error;
    ASSERT_EQ(mkdb::WriteTemplate(templatePath, &error), 0) << error;
    ASSERT_EQ(store_.LoadSettings(), 0);
    int slot = AddDevice("10.0.0.9", 554, 1);
    ASSERT_EQ(SaveChannelStreamUrls(store_, slot, 0, {kMain, ""}), 0);
    std::string exported = dir_ / "old-export.bak";
    ASSERT_EQ(CopyFileAtomically(templatePath, exported), 0);
    ASSERT_EQ(store_.WriteConfiguration(exported.c_str()), 0);
    Sql(exported, "drop table STREAMURL");

    ASSERT_EQ(store_.ImportConfiguration(exported.c_str()), 0);
    auto live = Reload();
    EXPECT_STREQ(live->device(0).host, "10.0.0.9");
    EXPECT_TRUE(Load(*live, 0, 0).main.empty());
    EXPECT_FALSE(HasTable(exported)) << "the imported file is only read";
}

}  // namespace
}  // namespace ocv::test
