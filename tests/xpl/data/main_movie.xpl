<?xml version="1.0" encoding="UTF-8"?>
<Playlist xmlns="http://www.dvdforum.org/2005/HDDVDVideo/Playlist" majorVersion="1" minorVersion="0">
	<TitleSet timeBase="60fps" tickBase="24fps" defaultLanguage="en">
		<Title titleNumber="2" titleDuration="00:02:00:00" id="Trailer" displayName="Trailer">
			<PrimaryAudioVideoClip titleTimeBegin="00:00:00:00" titleTimeEnd="00:02:00:00" src="file:///dvddisc/HVDVD_TS/TRAILER.MAP" dataSource="Disc">
			</PrimaryAudioVideoClip>
			<ChapterList>
				<Chapter displayName="Trailer" titleTimeBegin="00:00:00:00" />
			</ChapterList>
		</Title>
		<Title titleNumber="1" titleDuration="01:43:53:24" id="MainMovie" displayName="Main Movie" onEnd="NEXT">
			<PrimaryAudioVideoClip titleTimeBegin="00:00:00:00" titleTimeEnd="01:03:21:10" src="file:///dvddisc/HVDVD_TS/FEATURE_1.MAP" dataSource="Disc">
				<Video track="1" mediaAttr="1" />
			</PrimaryAudioVideoClip>
			<PrimaryAudioVideoClip titleTimeBegin="01:03:21:10" titleTimeEnd="01:43:53:24" src="file:///dvddisc/HVDVD_TS/FEATURE_2.MAP" dataSource="Disc" seamless="true">
				<Video track="1" mediaAttr="1" />
			</PrimaryAudioVideoClip>
			<ChapterList>
				<Chapter displayName="Chapter  1" titleTimeBegin="00:00:00:00" />
				<Chapter displayName="Chapter  2" titleTimeBegin="00:05:24:57" />
				<Chapter displayName="Chapter  3" titleTimeBegin="00:18:27:07" />
				<Chapter displayName="Chapter  4" titleTimeBegin="00:30:36:30" />
				<Chapter displayName="Chapter  5" titleTimeBegin="00:39:46:05" />
				<Chapter displayName="Chapter  6" titleTimeBegin="01:03:21:10" />
				<Chapter displayName="Chapter  7" titleTimeBegin="01:09:49:30" />
				<Chapter displayName="Chapter  8" titleTimeBegin="01:19:54:30" />
				<Chapter displayName="Chapter  9" titleTimeBegin="01:29:31:45" />
				<Chapter displayName="Chapter 10" titleTimeBegin="01:36:01:12" />
			</ChapterList>
		</Title>
	</TitleSet>
</Playlist>
