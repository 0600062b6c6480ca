#pragma once

// For the servers' own source files only: a listening socket that shares its
// port with no other socket.
#include <boost/asio/ip/tcp.hpp>

#include <string>

#ifdef _WIN32
#include <winsock2.h>
#endif

// Binds acceptor to host:port and listens; false with the reason in error and
// inUse set when another socket has the port.
inline bool listenOn(boost::asio::ip::tcp::acceptor& acceptor, const std::string& host, int port,
                     std::string& error, bool& inUse) {
    namespace asio = boost::asio;
    using tcp = asio::ip::tcp;
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(host == "localhost" ? "127.0.0.1" : host, ec);
    const std::string where = host + ":" + std::to_string(port);
    if (ec) {
        error = "cannot listen on " + where + ": not an IP address";
        return false;
    }
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
#ifdef _WIN32
        // Without this, another program could bind the same port and take
        // some of the connections; SO_REUSEADDR would even invite it.
        using exclusive = asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
        acceptor.set_option(exclusive(true), ec);
#else
        // Lets a restart bind while old connections linger in TIME_WAIT; on
        // Linux it never lets two listeners share the port (that is SO_REUSEPORT).
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
    }
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        inUse = ec == asio::error::address_in_use;
#ifdef _WIN32
        // With exclusive use, a port another socket holds is refused as access denied.
        inUse = inUse || ec == asio::error::access_denied;
#endif
        error = "cannot listen on " + where + ": " +
                (inUse ? std::string("address in use")
                 : ec == boost::system::errc::address_not_available
                     ? std::string("not an address of this machine")
                     : ec.message());
        boost::system::error_code ignored;
        acceptor.close(ignored);
        return false;
    }
    return true;
}
