namespace QV { namespace GP { } }
